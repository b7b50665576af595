// The application block of the game tests: a document class shaped like the
// embedded clicking game's. Its compiled methods (game_compiled.cpp) register
// frame1 as the first frame's script, and frame1 hides the Reset button and
// listens for clicks on both buttons, which count taps and reset the count.

package game {

import sprax.display.MovieClip;
import sprax.display.SimpleButton;
import sprax.events.MouseEvent;

public dynamic class MainTimeline extends MovieClip {
    public var Reset:SimpleButton;
    public var button_1:SimpleButton;
    public var Clicks:Number;
    public var frame1Runs:int;  // not in the game: lets the tests count the runs

    public function MainTimeline();
    public function frame1():*;
    public function fl_MouseClickHandler_2(event:MouseEvent):void;
    public function fl_MouseClickHandler_3(event:MouseEvent):void;

    pool {
        addFrameScript; addEventListener; visible; click = "click";
        frame1; fl_MouseClickHandler_2; fl_MouseClickHandler_3;
    }
}

}
