// The application the sprax executable carries: a clicking game. The player
// taps button_1 as often as possible for ten seconds and is shown the clicks
// per second. Its compiled methods are clickgame_compiled.cpp; its SWF is
// written at build time by clickgame_swf.cpp. Velkhorne is the game's text
// field, placed by the movie.

package clickgame {

import sprax.display.MovieClip;
import sprax.display.SimpleButton;
import sprax.events.MouseEvent;
import sprax.events.TimerEvent;
import sprax.text.TextField;
import sprax.utils.Timer;

public dynamic class MainTimeline extends MovieClip {
    public var Velkhorne:TextField;
    public var Reset:SimpleButton;
    public var button_1:SimpleButton;
    public var TimerC:Timer;
    public var TimerCS:Timer;
    public var TimerT:Timer;
    public var Min:Number;
    public var MS:Number;
    public var Clicks:Number;

    public function MainTimeline();
    public function frame1():*;
    public function TimerM(event:TimerEvent):void;
    public function TimerCM(event:TimerEvent):void;
    public function fl_MouseClickHandler_2(event:MouseEvent):void;
    public function TimerT_2(event:TimerEvent):void;
    public function fl_MouseClickHandler_3(event:MouseEvent):void;

    pool {
        addFrameScript; addEventListener; visible; start; stop; text;
        click = "click"; timer = "timer";
        frame1; TimerM; TimerCM; fl_MouseClickHandler_2; TimerT_2; fl_MouseClickHandler_3;
    }
}

}
