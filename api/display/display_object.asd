// sprax.display.DisplayObject: the script face of a node of the display list.
// The native half (zemplar::DisplayObject, zemplar::DisplayObjectClass) holds
// the node and its properties; the compiled half the constructor and the two
// hit tests that forward to _hitTest.

package sprax.display {

import sprax.accessibility.AccessibilityProperties;
import sprax.events.EventDispatcher;
import sprax.geom.Matrix;
import sprax.geom.Point;
import sprax.geom.Rectangle;
import sprax.geom.Transform;
import sprax.geom.Vector3D;

[native(cls="DisplayObjectClass", instance="DisplayObject")]
public class DisplayObject extends EventDispatcher implements IBitmapDrawable {
    public function DisplayObject();

    [native] public function get x():Number;
    [native] public function set x(value:Number):void;
    [native] public function get y():Number;
    [native] public function set y(value:Number):void;
    [native] public function get z():Number;
    [native] public function set z(value:Number):void;
    [native] public function get scaleX():Number;
    [native] public function set scaleX(value:Number):void;
    [native] public function get scaleY():Number;
    [native] public function set scaleY(value:Number):void;
    [native] public function get scaleZ():Number;
    [native] public function set scaleZ(value:Number):void;
    [native] public function get alpha():Number;
    [native] public function set alpha(value:Number):void;
    [native] public function get visible():Boolean;
    [native] public function set visible(value:Boolean):void;
    [native] public function get width():Number;
    [native] public function set width(value:Number):void;
    [native] public function get height():Number;
    [native] public function set height(value:Number):void;
    [native] public function get rotation():Number;
    [native] public function set rotation(value:Number):void;
    [native] public function get rotationX():Number;
    [native] public function set rotationX(value:Number):void;
    [native] public function get rotationY():Number;
    [native] public function set rotationY(value:Number):void;
    [native] public function get rotationZ():Number;
    [native] public function set rotationZ(value:Number):void;
    [native] public function get mouseX():Number;
    [native] public function get mouseY():Number;
    [native] public function get name():String;
    [native] public function set name(value:String):void;
    [native] public function get parent():DisplayObjectContainer;
    [native] public function get root():DisplayObject;
    [native] public function get stage():Stage;
    [native] public function get loaderInfo():LoaderInfo;
    [native] public function get mask():DisplayObject;
    [native] public function set mask(value:DisplayObject):void;

    [native] public function get cacheAsBitmap():Boolean;
    [native] public function set cacheAsBitmap(value:Boolean):void;
    [native] public function get opaqueBackground():Object;
    [native] public function set opaqueBackground(value:Object):void;
    [native] public function get scrollRect():Rectangle;
    [native] public function set scrollRect(value:Rectangle):void;
    [native] public function get scale9Grid():Rectangle;
    [native] public function set scale9Grid(innerRectangle:Rectangle):void;
    [native] public function get filters():Array;
    [native] public function set filters(value:Array):void;
    [native] public function get blendMode():String;
    [native] public function set blendMode(value:String):void;
    [native] public function get transform():Transform;
    [native] public function set transform(value:Transform):void;
    [native] public function get cacheAsBitmapMatrix():Matrix;
    [native] public function set cacheAsBitmapMatrix(value:Matrix):void;
    [native] public function set blendShader(value:Shader):void;
    [native] public function get accessibilityProperties():AccessibilityProperties;
    [native] public function set accessibilityProperties(value:AccessibilityProperties):void;

    [native] private function _hitTest(usePoint:Boolean, x:Number, y:Number, shapeFlag:Boolean,
                                       other:DisplayObject):Boolean;
    public function hitTestObject(obj:DisplayObject):Boolean;
    public function hitTestPoint(x:Number, y:Number, shapeFlag:Boolean = false):Boolean;
    [native] public function getBounds(targetCoordinateSpace:DisplayObject):Rectangle;
    [native] public function getRect(targetCoordinateSpace:DisplayObject):Rectangle;
    [native] public function localToGlobal(point:Point):Point;
    [native] public function globalToLocal(point:Point):Point;
    [native] public function local3DToGlobal(point3d:Vector3D):Point;
    [native] public function globalToLocal3D(point:Point):Vector3D;
}

}
